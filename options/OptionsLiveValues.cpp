/*
 * Turns one reading set into the texts the options editor shows beside its slots. Each
 * temperature, voltage, fan, processor and disk slot gets either a formatted value or
 * kNoValueText. Each temperature slot also gets its sensor's own warning and critical limits, and
 * any limits the sensor publishes that are ignored. The packed sample is copied out first, then
 * every slot array is walked once. The decimal separator and the message texts come from the
 * format context, so the result depends only on the two arguments.
 */
#include "options/OptionsLiveValues.h"

#include "readings/Sample.h"
#include "settings/Formats.h"

namespace cx {

tLiveCaptions LiveCaptions(const tReadingSet& rs, const tValueFormatContext& context) {
    const char separator = context.locale.decimalSeparator;
    const tMessages& messages = context.messages;
    // The sample is packed: copy each field before formatting it.
    const tSample sample = rs.sample;
    tLiveCaptions captions;
    for (size_t i = 0; i < kSensorSlots; ++i) {
        const int16_t t = sample.T[i];
        captions.t[i] = t == kNoValue16 ? kNoValueText : FormatTemperature(t, context);
        const int16_t v = sample.V[i];
        captions.v[i] = v == kNoValue16 ? kNoValueText
                                        : FormatFloat("0.##", v / 100.0, separator) + " " +
                                              messages.Text("Volt");
        const int16_t f = sample.F[i];
        if (f == kNoValue16) {
            captions.f[i] = kNoValueText;
        } else if (f < 0) {
            // A negative fan value is a flow rather than a speed: -250 gives 250 / 100 = 2.5,
            // formatted "0.#", then the LH text.
            captions.f[i] = FormatFloat("0.#", -f / 100.0, separator) + " " + messages.Text("LH");
        } else {
            captions.f[i] = std::to_string(f) + " " + messages.Text("RPM");
        }
        const auto limit = [separator](int32_t hundredths) {
            // Sensor limits arrive in hundredths; 0 or less means the sensor publishes none and
            // gives an empty string, while 8550 passes 85.5 to TenthsText.
            return hundredths > 0 ? TenthsText(hundredths / 100.0, separator) : std::string();
        };
        captions.sensorMaxT[i] = limit(rs.sensorMaxT[i]);
        captions.sensorCritT[i] = limit(rs.sensorCritT[i]);
        const auto ignored = [&](int32_t hundredths) {
            // Reuses limit, so an ignored value of 0 or less also gives an empty string, and the
            // editor's hint then falls back to the acting limit.
            return hundredths > 0 ? "ignored (" + limit(hundredths) + ")" : std::string();
        };
        captions.ignoredMaxT[i] = ignored(rs.ignoredMaxT[i]);
        captions.ignoredCritT[i] = ignored(rs.ignoredCritT[i]);
    }
    for (size_t i = 0; i < kCpuSlots; ++i) {
        const int16_t load = sample.CPU[i];
        captions.cpu[i] =
            load == kNoValue16 ? kNoValueText : FormatFloat("0.#", load / 100.0, separator) + " %";
    }
    for (size_t i = 0; i < kDiskSlots; ++i) {
        const int64_t total = rs.diskSlots[i].total;
        // Disks are keyed on their total size only; a total of 0 or less shows the no-value text.
        captions.disk[i] = total > 0 ? FormatKilobytes(static_cast<double>(total), context)
                                     : std::string(kNoValueText);
    }
    return captions;
}

}  // namespace cx
