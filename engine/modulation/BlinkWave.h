#pragma once
// BlinkWave: the wall-clock square wave that makes the change indicators of
// the controls blink: high while sin((now in days - phase) x rate) > 0. One
// wave is shared by every control of an engine instance.
struct BlinkWave {
  double pair[2] = {0.0, 0.0};  // {rate in radians per day, phase in days}
};
