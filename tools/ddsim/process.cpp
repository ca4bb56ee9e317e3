// The simulated process.
#include "tools/ddsim/process.h"

#include <algorithm>
#include <cmath>

namespace ddsim {

namespace {
constexpr double kDriftSeconds = 120;        // correlation time of the drift
constexpr double kDriftPerNoise = 4;         // drift amplitude relative to the noise
constexpr double kTemperatureDrift = 0.3;    // °C at the default noise
constexpr double kTemperatureNoise = 0.02;   // °C at the default noise
constexpr double kDensityNoise = 0.02;       // kg/m3 at the default noise
constexpr double kDefaultNoise = 0.5;        // percent
constexpr double kAirDensity = 1.2;          // kg/m3
}  // namespace

Process::Process(ProcessOptions options) : options_(options), random_(options.seed) { Sample(0); }

double Process::WaterDensity(double t) {
    // A rational fit of the density of air-free water at normal pressure, 0 to 100 °C,
    // relative to its maximum at 3.98 °C.
    const double d = t - 3.9863;
    return 999.972 * (1.0 - (t + 288.9414) / (508929.2 * (t + 68.12963)) * d * d);
}

void Process::Sample(double dt) {
    const double noise = options_.noisePercent / 100.0;
    const double scale = options_.noisePercent / kDefaultNoise;  // 1 at the default noise
    if (noise > 0 && dt > 0) {
        // Ornstein-Uhlenbeck steps: the drift forgets its past over kDriftSeconds.
        const double keep = std::exp(-dt / kDriftSeconds);
        const double spread = std::sqrt(1 - keep * keep);
        flowDrift_ = flowDrift_ * keep + kDriftPerNoise * noise * spread * normal_(random_);
        temperatureDrift_ = temperatureDrift_ * keep + kTemperatureDrift * scale * spread * normal_(random_);
    }
    const double setPoint = options_.flowKgPerHour / 3600.0;
    const double jitter = noise > 0 ? normal_(random_) : 0.0;
    massFlow_ = empty_ ? 0.0 : setPoint * (1 + flowDrift_ + noise * jitter);
    temperature_ = options_.temperatureC + temperatureDrift_ + (noise > 0 ? kTemperatureNoise * scale * normal_(random_) : 0);
    density_ = empty_ ? kAirDensity
                      : WaterDensity(temperature_) + (noise > 0 ? kDensityNoise * scale * normal_(random_) : 0);
}

void Process::AdvanceTo(double t) {
    if (now_ < 0) {
        now_ = t;
        Sample(0);
        return;
    }
    if (t <= now_) return;
    const double dt = t - now_;
    now_ = t;
    // Trapezoids between the previous sample and this one.
    const double m0 = massFlow_, v0 = volumeFlow();
    Sample(dt);
    const double m = 0.5 * (m0 + massFlow_) * dt;
    const double v = 0.5 * (v0 + volumeFlow()) * dt;
    if (m >= 0) sums_.massForward += m;
    else sums_.massReverse -= m;
    if (v >= 0) sums_.volumeForward += v;
    else sums_.volumeReverse -= v;
}

}  // namespace ddsim
