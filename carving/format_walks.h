// Structure walks of the audio, video and picture formats that measure a
// carved file by its own records. Each answers the file's exact length, or 0
// when the structure cannot be walked (see structure_walk.h for the
// contract). A format's descriptor names its walk.
#pragma once

#include <cstdint>

#include "carving/structure_walk.h"

uint64_t WalkJpeg(ByteWindow& window);           // JPEG marker segments and entropy data
uint64_t WalkPng(ByteWindow& window);            // PNG chunks to IEND
uint64_t WalkGif(ByteWindow& window);            // GIF blocks to the trailer
uint64_t WalkIsoMedia(ByteWindow& window);       // ISO media boxes (MP4, 3GP, MOV, M4A, HEIF)
uint64_t WalkMatroska(ByteWindow& window);       // Matroska / WebM EBML elements
uint64_t WalkRiff(ByteWindow& window);           // RIFF (WAV, AVI with AVIX)
uint64_t WalkMp3(ByteWindow& window);          // ID3v2, MPEG audio frames, APE / ID3v1 tags
uint64_t WalkFlv(ByteWindow& window);          // FLV header and tags
uint64_t WalkRealMedia(ByteWindow& window);    // RealMedia objects
uint64_t WalkTiff(ByteWindow& window);         // TIFF and TIFF-based camera raws
uint64_t WalkPhotoshop(ByteWindow& window);    // PSD / PSB sections and image data
uint64_t WalkOgg(ByteWindow& window);          // Ogg pages to the last stream's end
uint64_t WalkFlac(ByteWindow& window);         // FLAC metadata blocks and frames
uint64_t WalkAiff(ByteWindow& window);         // AIFF / AIFC: the FORM length
uint64_t WalkWebP(ByteWindow& window);         // WebP: the RIFF length
uint64_t WalkTransportStream(ByteWindow& window);  // 188-byte packets to the last in sync
uint64_t WalkM2ts(ByteWindow& window);         // 192-byte packets to the last in sync
uint64_t WalkMxf(ByteWindow& window);          // MXF KLV partitions to the footer or RIP
uint64_t WalkIcon(ByteWindow& window);         // icon directory and every image
uint64_t WalkPcx(ByteWindow& window);          // PCX header, RLE image data, palette
uint64_t WalkTga(ByteWindow& window);          // TGA header, image data, v2 footer
