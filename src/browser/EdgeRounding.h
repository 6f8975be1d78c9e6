// Keeping a rectangle's far edge inside a limit where floating-point arithmetic rounds:
// subtracting and adding back can land one step past the limit, which a surface or a hole
// cut to that limit must never do. The step back is at most a few units in the last place.
#pragma once

namespace pellora {

struct EdgeRounding {
    // The greatest length not above `length` whose end, origin + length as the machine
    // adds it, stays at or before `limit`.
    static double lengthEndingBy(double origin, double length, double limit);
    // The greatest origin not above `origin` (and not below 0 unless it already is) whose
    // end, origin + length as the machine adds it, stays at or before `limit`.
    static double originEndingBy(double origin, double length, double limit);
};

}  // namespace pellora
