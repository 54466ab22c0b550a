// One-time creation of the Direct2D and DirectWrite factories.
#include "win32_ui/graphics/graphics_factories.h"

namespace win32_ui::ui::graphics {
namespace {

ID2D1Factory* make_direct2d_factory() noexcept {
    ID2D1Factory* factory = nullptr;
    const D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), &options,
                                 reinterpret_cast<void**>(&factory)))) {
        return nullptr;
    }
    return factory;
}

IDWriteFactory* make_directwrite_factory() noexcept {
    IUnknown* factory = nullptr;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &factory))) {
        return nullptr;
    }
    return static_cast<IDWriteFactory*>(factory);
}

}  // namespace

// Function-local statics are initialised once, under the compiler's own lock. The factories
// outlive every thread's resources, so releasing them at exit would gain nothing.
ID2D1Factory* direct2d_factory() noexcept {
    static ID2D1Factory* const factory = make_direct2d_factory();
    return factory;
}

IDWriteFactory* directwrite_factory() noexcept {
    static IDWriteFactory* const factory = make_directwrite_factory();
    return factory;
}

}  // namespace win32_ui::ui::graphics
