// The one Windows name the portable view code meets through its headers: the canvas interface
// names the image class, whose declarations answer an HRESULT. Nothing here is callable, so a
// portable source that needs more of Windows fails to build here, as it should.
#pragma once

typedef long HRESULT;
