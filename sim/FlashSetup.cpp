#include "sim/FlashSetup.h"

namespace sim {

bool SetUpFlash(RadioFlash& flash, const RadioConfig& config, bool& imagesLoaded,
                std::string& error) {
    const ImageRecordSource source = config.images ? config.images : BuiltInImageRecords();
    imagesLoaded = flash.LoadImages(source);
    for (int area = 1; area <= kAreaCount; ++area) {
        if (!flash.Preset(area, config.flash[area - 1])) {
            error = "area " + std::to_string(area) + ": the images are not available";
            return false;
        }
        const std::string& text = config.versionTexts[area - 1];
        if (!text.empty() && !flash.SetVersionText(area, text)) {
            error = "area " + std::to_string(area) + ": version text of the wrong length";
            return false;
        }
    }
    return true;
}

}  // namespace sim
