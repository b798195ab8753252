/*
 * Joins fixed labels and the three parameters, in decimal, into one string.
 */
#include "dialog/messages.h"

std::string messages::statusLine(const Parameters& parameters) {
    return " ax: " + std::to_string(parameters.ax) + " ay: " + std::to_string(parameters.ay) +
           " e: " + std::to_string(parameters.e);
}
