#pragma once
// TgaRead: decodes a Truevision TGA image into a Bitmap. Only true-colour
// pictures of 3- or 4-byte pixels (depths 24 to 39), raw or run-length
// encoded, are decoded; colour-mapped, grey and narrower pictures are
// recognised in the header and refused. Image type 0 (no image) gives 0 x 0.
//
// Outside bytes are held to limits: the sides to the image limits
// (image/ImageLimits.h), and the pixel storage grows as pixels arrive, so a
// file that claims a large picture and ends early costs about what it held.
// The reader may read past the picture's last byte (a footer, say).
//
// Errors: false for a short read, an unsupported or malformed header or a
// run-length packet that passes the last pixel; the bitmap is then 0 x 0.
// Nothing logs.
class Bitmap;
class Stream;

bool TgaRead(Stream& stream, Bitmap& bitmap);
