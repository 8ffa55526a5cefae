// Structure walks of the audio, video and picture formats that measure a
// carved file by its own records: MPEG audio frames, FLV tags, RealMedia
// objects, TIFF directories, Photoshop sections, Ogg pages, FLAC metadata
// and frames, and the IFF-style containers of AIFF and WebP. Each answers the
// file's exact length, or 0 when the structure cannot be walked (see
// structure_walk.h for the contract). The walk for a type code is bound in
// StructureWalkForType.
#pragma once

#include <cstdint>

#include "carving/structure_walk.h"

uint64_t WalkMp3(ByteWindow& window);          // ID3v2, MPEG audio frames, APE / ID3v1 tags
uint64_t WalkFlv(ByteWindow& window);          // FLV header and tags
uint64_t WalkRealMedia(ByteWindow& window);    // RealMedia objects
uint64_t WalkTiff(ByteWindow& window);         // TIFF and TIFF-based camera raws
uint64_t WalkPhotoshop(ByteWindow& window);    // PSD / PSB sections and image data
uint64_t WalkOgg(ByteWindow& window);          // Ogg pages to the last stream's end
uint64_t WalkFlac(ByteWindow& window);         // FLAC metadata blocks and frames
uint64_t WalkAiff(ByteWindow& window);         // AIFF / AIFC: the FORM length
uint64_t WalkWebP(ByteWindow& window);         // WebP: the RIFF length
