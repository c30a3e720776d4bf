#pragma once
// NVIDIA GPUs through NVIDIA's management library: one chip per GPU, with the
// GPU's temperature (its slowdown and shutdown thresholds as limits) as a
// sensor and its fan, power, utilisation, memory and clocks as metrics.
#include <cstdint>
#include <string>
#include <vector>

#include "readings/NvmlLibrary.h"
#include "readings/ReadingContext.h"

namespace cx {

// The sysfs form of an NVML PCI bus id: "00000000:0A:00.0" becomes
// "0000:0a:00.0". Empty when the text is no bus id.
std::string SysfsBusId(const std::string& nvmlBusId);

class tNvmlSource : public IReadingSource {
public:
    // Opens the library on the first pass. Without it the source does
    // nothing from then on, after one line in the event log. While the
    // library does not start (no driver loaded), or after a GPU was lost,
    // it is started again after 30 s, then after twice as long each time up
    // to 30 min. Every library call runs through the sensor files' bounded
    // reads (readings/BoundedReads.h), so a driver that hangs costs a pass
    // at most their budget and holds one worker.
    void Read(tReadingContext& context) override;

private:
    struct tGpu {
        std::string busId;  // sysfs form
        std::string chipId;
        std::string model;
        std::string readKey;            // the bounded reads' key of its pass read
        nvmlDevice_t handle = nullptr;  // null while the GPU is lost
        double slowdown = 0, shutdown = 0;
        // The GPU answered every call of the last pass it was asked; a change
        // is written to the event log once.
        bool answering = true;
    };
    enum class tState { Unopened, NoLibrary, Down, Up };

    // Starts the library (after shutting it down when `restart`) and finds
    // the GPUs; true when it started.
    bool Start(tReadingContext& context, bool restart);
    void ReadGpu(tReadingContext& context, tGpu& gpu);
    void Note(tReadingContext& context, const std::string& text) const;
    // Whether a call to the library is still stuck on a worker.
    bool AnyStuck() const;
    // Sets the next attempt to start the library, stepping the delay up.
    void ScheduleRestart(uint64_t now);

    tState m_state = tState::Unopened;
    const tNvmlFunctions* m_nvml = nullptr;
    std::vector<tGpu> m_gpus;
    uint64_t m_restartAt = 0;     // monotonic milliseconds; 0: none due
    uint64_t m_restartDelay = 0;  // the delay of the next restart
    bool m_startFailedLogged = false;
    std::string m_buffer;
};

}  // namespace cx
