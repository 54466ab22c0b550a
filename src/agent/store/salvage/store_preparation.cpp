// The words for the stages of a writer's open of the history database.
#include "agent/store/salvage/store_preparation.h"

namespace vantrel {

std::string preparation_text(PreparationStage stage, std::optional<std::uint32_t> percent) {
    switch (stage) {
    case PreparationStage::checking: return "checking the database";
    case PreparationStage::setting_aside: return "setting the damaged database aside";
    case PreparationStage::creating: return "creating the database";
    case PreparationStage::upgrading: return "upgrading the database";
    case PreparationStage::carrying_over: return "carrying over what the damaged database held";
    case PreparationStage::rebuilding_summaries: break;
    }
    std::string text = "rebuilding summaries";
    if (percent) {
        text += " (" + std::to_string(*percent) + "%)";
    }
    return text;
}

}  // namespace vantrel
