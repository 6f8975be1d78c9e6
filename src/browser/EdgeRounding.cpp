/*
 * Steps a length or an origin toward zero, one representable double at a time, until origin plus
 * length no longer passes the limit; neither goes below zero.
 */
#include "browser/EdgeRounding.h"

#include <cmath>

namespace pellora {

double EdgeRounding::lengthEndingBy(double origin, double length, double limit) {
    while (length > 0 && origin + length > limit) length = std::nextafter(length, 0.0);
    return length;
}

double EdgeRounding::originEndingBy(double origin, double length, double limit) {
    while (origin > 0 && origin + length > limit) origin = std::nextafter(origin, 0.0);
    return origin;
}

}  // namespace pellora
