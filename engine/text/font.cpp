#include "engine/text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {
namespace {

std::string FreeTypeMessage(FT_Error error) {
  if (const char* message = FT_Error_String(error)) return message;
  return "FreeType error " + std::to_string(error);
}

// 26.6 fixed point to whole pixels.
int Pixels(FT_Pos value) {
  return static_cast<int>((value + 32) >> 6);
}

}  // namespace

struct Font::Face {
  std::string path;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int pixelSize = 0;

  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // FreeType keeps one current size per face; switch only when it changes.
  void SetSize(int size) {
    if (size == pixelSize) return;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size < 1 ? 1 : size));
    pixelSize = size;
  }

  // Loads the glyph for a code point into the face's slot.
  bool Load(char32_t codePoint, int size, FT_Int32 flags) {
    SetSize(size);
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    return FT_Load_Glyph(face, index, flags) == 0;
  }
};

Font::Font(std::unique_ptr<Face> face) : face_(std::move(face)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

Outcome<Font> Font::Open(const std::filesystem::path& file) {
  auto face = std::make_unique<Face>();
  face->path = file.string();
  if (FT_Error error = FT_Init_FreeType(&face->library)) {
    return Outcome<Font>::Failure("cannot open font " + face->path +
                                  ": FreeType did not start: " + FreeTypeMessage(error));
  }
  if (FT_Error error = FT_New_Face(face->library, face->path.c_str(), 0, &face->face)) {
    return Outcome<Font>::Failure("cannot open font " + face->path + ": " + FreeTypeMessage(error));
  }
  if (!FT_IS_SCALABLE(face->face)) {
    return Outcome<Font>::Failure("cannot open font " + face->path + ": not a scalable font");
  }
  FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
  return Font(std::move(face));
}

Outcome<Font> Font::OpenDefault() {
  return Open(FontSettings::path);
}

const std::string& Font::Path() const {
  return face_->path;
}

LineMetrics Font::Metrics(int pixelSize) {
  face_->SetSize(pixelSize);
  const FT_Size_Metrics& metrics = face_->face->size->metrics;
  LineMetrics result;
  result.ascender = Pixels(metrics.ascender);
  result.descender = Pixels(metrics.descender);
  // The face's line gap, rounded, can come out a pixel short of ascender plus
  // descender; lines then never overlap.
  result.lineHeight = std::max(Pixels(metrics.height), result.ascender - result.descender);
  return result;
}

bool Font::HasGlyph(char32_t codePoint) {
  return FT_Get_Char_Index(face_->face, codePoint) != 0;
}

int Font::Advance(char32_t codePoint, int pixelSize) {
  if (!face_->Load(codePoint, pixelSize, FT_LOAD_DEFAULT)) return 0;
  return Pixels(face_->face->glyph->advance.x);
}

int Font::Kerning(char32_t left, char32_t right, int pixelSize) {
  if (!FT_HAS_KERNING(face_->face)) return 0;
  face_->SetSize(pixelSize);
  FT_Vector kerning{};
  if (FT_Get_Kerning(face_->face, FT_Get_Char_Index(face_->face, left), FT_Get_Char_Index(face_->face, right),
                     FT_KERNING_DEFAULT, &kerning) != 0) {
    return 0;
  }
  return Pixels(kerning.x);
}

GlyphBitmap Font::Render(char32_t codePoint, int pixelSize) {
  GlyphBitmap glyph;
  if (!face_->Load(codePoint, pixelSize, FT_LOAD_RENDER)) return glyph;
  const FT_GlyphSlot slot = face_->face->glyph;
  glyph.advance = Pixels(slot->advance.x);
  glyph.bearingX = slot->bitmap_left;
  glyph.bearingY = slot->bitmap_top;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
  for (int row = 0; row < glyph.height; ++row) {
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.width), source,
                static_cast<std::size_t>(glyph.width));
  }
  return glyph;
}

}  // namespace engine
