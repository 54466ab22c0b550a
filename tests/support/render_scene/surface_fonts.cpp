// Makes the six surface fonts with CreateFontW.
#include "support/render_scene/surface_fonts.h"

#include <stdexcept>

namespace vantrel::render_scene {

SurfaceFonts::SurfaceFonts() {
    const struct {
        int points;
        int weight;
    } styles[] = {{22, FW_SEMIBOLD}, {15, FW_SEMIBOLD}, {11, FW_NORMAL},
                  {9, FW_NORMAL},    {11, FW_SEMIBOLD}, {12, FW_SEMIBOLD}};
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const int height = -MulDiv(styles[i].points, 96, 72);
        fonts_[i].reset(CreateFontW(height, 0, 0, 0, styles[i].weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
        if (!fonts_[i]) {
            throw std::runtime_error("CreateFontW failed");
        }
        handles_[i] = fonts_[i].get();
    }
}

}  // namespace vantrel::render_scene
