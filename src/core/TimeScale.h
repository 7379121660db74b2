#pragma once
// --time-scale F (0 < F <= 1) shortens every timer interval and fixed delay so tests and the demo
// can run a day in minutes. Stored or transmitted durations (token lifetimes, request time-outs)
// are never scaled.

namespace vornic {

double timeScale();
void setTimeScale(double factor); // ignored unless 0 < factor <= 1
int scaledMs(int milliseconds);   // never below 1 ms

} // namespace vornic
