#pragma once
// The process a simulated meter measures: a liquid (water by default) flowing at a
// set-point with noise and a slow drift, its temperature and its density at that
// temperature, and the integrals of mass and volume over time. Everything in base
// units: kg/s, kg/m3, °C, kg, m3; time in seconds on the caller's clock.
#include <cstdint>
#include <random>

namespace ddsim {

struct ProcessOptions {
    double flowKgPerHour = 4500;  // set-point of the mass flow (negative: reverse flow)
    double noisePercent = 0.5;    // standard deviation of the flow noise, in percent of the
                                  // set-point; the drift scales with it; 0: a still process
    double temperatureC = 20;     // set-point of the temperature
    std::uint64_t seed = 1;
};

class Process {
public:
    explicit Process(ProcessOptions options);

    // Moves the process to time `t` (seconds; earlier times are ignored), integrating
    // the flow since the last call.
    void AdvanceTo(double t);

    double massFlow() const { return massFlow_; }        // kg/s, negative in reverse
    double density() const { return density_; }          // kg/m3
    double temperature() const { return temperature_; }  // °C
    double volumeFlow() const { return massFlow_ / density_; }  // m3/s

    // Mass and volume that passed since the start, forward and reverse (both >= 0).
    struct Integrals {
        double massForward = 0, massReverse = 0;
        double volumeForward = 0, volumeReverse = 0;
    };
    const Integrals& integrals() const { return sums_; }

    // A new set-point of the mass flow, from the next sample on.
    void SetFlow(double kgPerHour) { options_.flowKgPerHour = kgPerHour; }
    // An empty pipe: no flow, the density of air.
    void SetEmptyPipe(bool empty) { empty_ = empty; }
    const ProcessOptions& options() const { return options_; }

    // Density of water at a temperature (°C), kg/m3.
    static double WaterDensity(double celsius);

private:
    void Sample(double dt);
    ProcessOptions options_;
    std::mt19937_64 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    double now_ = -1;
    double flowDrift_ = 0, temperatureDrift_ = 0;  // slow, mean-reverting deviations
    double massFlow_ = 0, density_ = 0, temperature_ = 0;
    bool empty_ = false;
    Integrals sums_;
};

}  // namespace ddsim
