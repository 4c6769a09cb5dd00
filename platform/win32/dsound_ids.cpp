// The one DirectSound interface identifier the gauge sound library asks a
// buffer for, defined here on its own: the toolchain's identifier library
// would bring every DirectX identifier into each switch module with it.
#include "platform/dsound.h"

extern "C" const GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE,
                                                   {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
