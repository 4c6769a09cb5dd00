// exp and atan2 that give the same bits on every machine the host is built
// for. The C library's give results that differ in the last place between
// x86-64 and 32-bit x86 (whose routines use the x87 unit and follow its
// precision setting), so the 32-bit host flying the shipped files would
// drive its aircraft and its needles a hair differently from the native one,
// and a comparison of the two would measure the library, not the gauges.
// These use only IEEE additions, multiplications and divisions, which both
// builds (SSE2 doubles, no fused multiply-add) round alike; they are the
// classic freely distributable algorithms, accurate to within one unit in
// the last place.
#pragma once

namespace host::portable {

double exp(double x);
double atan(double x);
double atan2(double y, double x);

}  // namespace host::portable
