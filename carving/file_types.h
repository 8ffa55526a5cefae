// The type codes of the formats that the probes recognise.
#pragma once

#include <cstdint>

enum FileTypeCode : uint32_t {
  kTypeWordCompound = 0,
  kTypeWordPackage = 1,
  kTypeOtherCompound = 2,
  kTypeExcelCompound = 3,
  kTypeExcelPackage = 4,
  kTypePowerPointCompound = 5,
  kTypePowerPointPackage = 6,
  kTypeOtherPackage = 7,  // never produced by a probe
  kTypePdf = 8,
  kTypeGhost = 9,
  kTypeJpeg = 10,
  kTypeMpegAudioLayer2 = 11,
  kTypeMp3Id3 = 12,
  kTypeMidi = 13,
  kTypeSmaf = 14,
  kTypeMpegStream = 15,
  kType3gpp = 16,
  kTypeQuickTime = 17,
  kTypeMp4 = 18,
  kTypeMatroska = 19,
  kTypeTransportStream = 20,
  kTypeWav = 21,
  kTypeAvi = 22,
  kTypeRealMedia = 23,
  kTypeAsf = 24,
  kTypeMonkeysAudio = 25,
  kTypeSwf = 26,
  kTypeFlv = 27,
  kTypePhotoshop = 28,
  kTypeBmp = 29,
  kTypePng = 30,
  kTypeGif = 31,
  kTypeTiff = 32,
  kTypeCab = 33,
  kType7Zip = 34,
  kTypeZip = 35,
  kTypeGzip = 36,
  kTypeRar = 37,
  kTypePst = 38,
  kTypeSqlite = 39,
  kTypeDbx = 40,
  kTypeExecutable = 41,
  kTypeDll = 42,
  kTypeSystemDriver = 43,
  kTypeFlashAuthoring = 44,
  kTypeTrueType = 45,
  kTypeIcon = 46,
  kTypeAvchd = 47,
  kTypeMxf = 48,
  kTypeNotRecognized = 49,
  // Formats added after the first table; their rows follow the first 85.
  kTypeOgg = 50,
  kTypeFlac = 51,
  kTypeAiff = 52,
  kTypeMp3Frames = 53,  // MPEG audio layer III without an ID3v2 tag
  kTypeWebp = 54,
  kTypeHeif = 55,       // HEIC / HEIF photo (ISO media)
  kTypeM4a = 56,        // MPEG-4 audio (ISO media)
  kTypeMpegAudioLayer1 = 57,
  kTypePcx = 58,  // ZSoft Paintbrush
  kTypeTga = 59,  // Truevision TGA
};
