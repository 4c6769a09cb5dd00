// Bitmap resources as the host decodes them (a BITMAPINFOHEADER, the
// palette, the rows): any bytes, in a buffer of exactly their size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    host::Picture picture;
    std::string error;
    host::decode_bitmap_resource(bytes.get(), size, picture, error);
    return 0;
}
