"""What a pilot needs to know about a .gau file, read from the file itself.

The gauge name and default size come from the gauge header that the module's
Linkage export leads to; the background picture's size from the bitmap the
header's first element names; the description and version from the version
resource. Nothing is taken from the sources, so the guide says what the
shipped bytes say.
"""
import struct

RT_BITMAP = 2
RT_VERSION = 16


class GauError(Exception):
    pass


class Gau:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise GauError(f"{path}: not a Windows module (no MZ header)")
        pe = self._u32(0x3C)
        if d[pe:pe + 4] != b"PE\0\0":
            raise GauError(f"{path}: no PE header")
        sections = self._u16(pe + 6)
        optional_size = self._u16(pe + 20)
        optional = pe + 24
        self.image_base = self._u32(optional + 28)
        self.directories = optional + 96
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            s = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_size, raw_pointer))

    # -- raw access -------------------------------------------------------
    def _u16(self, at):
        if at + 2 > len(self.data):
            raise GauError(f"{self.path}: read past the end of the file")
        return struct.unpack_from("<H", self.data, at)[0]

    def _u32(self, at):
        if at + 4 > len(self.data):
            raise GauError(f"{self.path}: read past the end of the file")
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for address, size, raw_size, raw_pointer in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise GauError(f"{self.path}: address {rva:#x} is in uninitialised data")
                return raw_pointer + rva - address
        raise GauError(f"{self.path}: address {rva:#x} is outside every section")

    def u32_rva(self, rva):
        return self._u32(self.offset(rva))

    def u32_va(self, va):
        return self.u32_rva(va - self.image_base)

    def string_va(self, va):
        at = self.offset(va - self.image_base)
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("ascii")

    def directory(self, index):
        return self._u32(self.directories + 8 * index)

    # -- exports ----------------------------------------------------------
    def export_va(self, wanted):
        directory = self.directory(0)
        if directory == 0:
            raise GauError(f"{self.path}: exports nothing")
        names = self.u32_rva(directory + 24)
        functions = self.u32_rva(directory + 28)
        name_table = self.u32_rva(directory + 32)
        ordinal_table = self.u32_rva(directory + 36)
        for i in range(names):
            name_rva = self.u32_rva(name_table + 4 * i)
            at = self.offset(name_rva)
            name = self.data[at:self.data.index(b"\0", at)].decode("ascii")
            if name == wanted:
                ordinal = self._u16(self.offset(ordinal_table + 2 * i))
                return self.u32_rva(functions + 4 * ordinal) + self.image_base
        raise GauError(f"{self.path}: does not export {wanted}")

    # -- resources --------------------------------------------------------
    def resources(self):
        """{(type, name): bytes}, numbered entries as ints, named ones as str."""
        root = self.directory(2)
        out = {}
        if root == 0:
            return out

        def entries(directory):
            named = self._u16(self.offset(directory + 12))
            numbered = self._u16(self.offset(directory + 14))
            for i in range(named + numbered):
                e = directory + 16 + 8 * i
                ident = self.u32_rva(e)
                if ident & 0x80000000:
                    at = self.offset(root + (ident & 0x7FFFFFFF))
                    length = self._u16(at)
                    label = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                else:
                    label = ident
                yield label, self.u32_rva(e + 4)

        for type_label, type_target in entries(root):
            for name_label, name_target in entries(root + (type_target & 0x7FFFFFFF)):
                for _, language_target in entries(root + (name_target & 0x7FFFFFFF)):
                    data = root + language_target
                    rva, size = self.u32_rva(data), self.u32_rva(data + 4)
                    at = self.offset(rva)
                    out[(type_label, name_label)] = self.data[at:at + size]
        return out

    # -- what the guide shows ---------------------------------------------
    def header(self):
        linkage = self.export_va("Linkage")
        header = self.u32_va(linkage + 0x18)
        return {
            "gauge_name": self.string_va(self.u32_va(header + 0x04)),
            "default_size": self.u32_va(header + 0x2C),
            "background_resource": self.u32_va(self.u32_va(self.u32_va(header + 0x08)) + 0x04),
        }

    def bitmap_size(self, number):
        bitmap = self.resources().get((RT_BITMAP, number))
        if bitmap is None or len(bitmap) < 12:
            raise GauError(f"{self.path}: no bitmap {number}")
        width, height = struct.unpack_from("<ii", bitmap, 4)
        return width, abs(height)

    def version_strings(self):
        """The first string table of the version resource, as a dict."""
        block = self.resources().get((RT_VERSION, 1))
        if block is None:
            raise GauError(f"{self.path}: no version resource")
        strings = {}

        def walk(at, end, depth, path):
            while at < end:
                length, value_length, kind = struct.unpack_from("<HHH", block, at)
                if length == 0:
                    break
                key_end = at + 6
                while block[key_end:key_end + 2] != b"\0\0":
                    key_end += 2
                key = block[at + 6:key_end].decode("utf-16-le")
                value_at = (key_end + 2 + 3) & ~3
                value_bytes = value_length * 2 if kind == 1 else value_length
                if depth == 3 and path[1:2] == ["StringFileInfo"]:
                    strings[key] = block[value_at:value_at + value_bytes].decode("utf-16-le").rstrip("\0")
                children = (value_at + value_bytes + 3) & ~3
                walk(children, at + length, depth + 1, path + [key])
                at = (at + length + 3) & ~3

        # Depth 0 is VS_VERSION_INFO, 1 StringFileInfo (and VarFileInfo),
        # 2 the string table, 3 its strings.
        walk(0, len(block), 0, [])
        return strings
