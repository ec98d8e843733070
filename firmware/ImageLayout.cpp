/*
 * Finds an image's layout by searching the table for its area and kind.
 */
#include "firmware/ImageLayout.h"

const ImageLayout* FindImageLayout(int area, bool loader) {
    for (const ImageLayout& layout : kImageLayouts) {
        if (layout.area == area && layout.loader == loader) return &layout;
    }
    return nullptr;
}
