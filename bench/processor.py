"""The processor the benchmarks ran on, for the figures' headings."""
import platform


def model():
    """The processor's model name as Linux reports it, or the machine kind."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine() or "unknown processor"
