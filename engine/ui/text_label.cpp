#include "engine/ui/text_label.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/design_root.h"

namespace engine {

Outcome<void> TextLabel::CheckText(std::string_view text) {
  // A character takes at most four bytes, so a longer text needs no decoding
  // to be refused.
  if (text.size() > 4 * MAX_CHARACTERS) {
    return Outcome<void>::Failure("label text of " + std::to_string(text.size()) +
                                  " bytes holds more than the limit of " + std::to_string(MAX_CHARACTERS) +
                                  " characters");
  }
  if (text.size() > MAX_CHARACTERS) {
    if (const std::size_t characters = DecodeUtf8(text).size(); characters > MAX_CHARACTERS) {
      return Outcome<void>::Failure("label text of " + std::to_string(characters) +
                                    " characters is more than the limit of " + std::to_string(MAX_CHARACTERS));
    }
  }
  return {};
}

void TextLabel::SetText(std::string text) {
  if (auto fits = CheckText(text); !fits) {
    Log::Error("the label on " + Owner().Name() + " refused a text: " + fits.error());
    return;
  }
  if (Assign(text_, std::move(text))) Relayout();
}

void TextLabel::SetFontPath(std::string path) {
  if (Assign(fontPath_, std::move(path))) Relayout();
}

void TextLabel::SetFontSize(int size) {
  size = std::max(size, 1);
  if (Assign(fontSize_, size)) Relayout();
}

void TextLabel::SetOverflow(LabelOverflow overflow) {
  if (Assign(overflow_, overflow)) Relayout();
}

void TextLabel::SetMaxWidth(int width) {
  width = std::max(width, 0);
  if (Assign(maxWidth_, width)) Relayout();
}

void TextLabel::SetSpacing(float x, float y) {
  if (x == spacingX_ && y == spacingY_) return;
  spacingX_ = x;
  spacingY_ = y;
  Relayout();
}

void TextLabel::SetMaxLineCount(int lines) {
  lines = std::max(lines, 0);
  if (Assign(maxLines_, lines)) Relayout();
}

void TextLabel::SetAlignment(TextAlignment alignment) {
  Assign(alignment_, alignment);
}

void TextLabel::SetWidth(int width) {
  if (std::max(width, 0) == width_) return;
  Widget::SetWidth(width);
  Relayout();
}

void TextLabel::SetHeight(int height) {
  if (std::max(height, 0) == height_) return;
  Widget::SetHeight(height);
  Relayout();
}

void TextLabel::OnCreate() {
  Widget::OnCreate();
  resources_.reset();  // the root above may differ from the one before the label was attached
  Relayout();
}

Vector2 TextLabel::PrintedSize() {
  EnsureLayout();
  return {layout_.width, layout_.height};
}

int TextLabel::FinalFontSize() {
  EnsureLayout();
  return finalFontSize_;
}

bool TextLabel::WasCut() {
  EnsureLayout();
  return layout_.cut;
}

const TextLayout& TextLabel::Layout() {
  EnsureLayout();
  return layout_;
}

TextResources* TextLabel::Resources() {
  if (resources_ == nullptr) {
    for (const SceneObject* object = IsAlive() && Self() ? &Owner() : nullptr; object != nullptr;
         object = object->Parent()) {
      if (auto root = object->GetComponent<DesignRoot>()) {
        resources_ = root->Text();
        break;
      }
    }
    if (resources_ == nullptr) resources_ = std::make_shared<TextResources>();
  }
  return resources_.get();
}

bool TextLabel::GeometryOutdated() const {
  // A grown atlas leaves this label's UVs pointing into the old texture; it
  // still draws right, but lays out again to batch with the labels around it.
  return resources_ != nullptr && layout_.texture != nullptr &&
         layout_.atlasGeneration != resources_->Atlas().Generation();
}

void TextLabel::Relayout() {
  layoutDirty_ = true;
  MarkAsChanged();
  EnsureLayout();
}

TextLayout TextLabel::LayOut(Font& font, int size, float maxWidth, int maxLines) {
  TextLayoutOptions options;
  options.maxWidth = maxWidth;
  options.spacingX = spacingX_;
  options.spacingY = spacingY_;
  options.maxLines = maxLines;
  return LayoutText(font, Resources()->Atlas(), text_, size, options);
}

void TextLabel::EnsureLayout() {
  if (!layoutDirty_) return;
  layoutDirty_ = false;
  Font* font = Resources()->FontAt(fontPath_);
  finalFontSize_ = fontSize_;
  if (font == nullptr) {
    layout_ = {};
    return;
  }
  const auto width = static_cast<float>(width_);
  const auto height = static_cast<float>(height_);
  switch (overflow_) {
    case LabelOverflow::ResizeFreely:
      layout_ = LayOut(*font, fontSize_, static_cast<float>(maxWidth_), maxLines_);
      width_ = static_cast<int>(std::ceil(layout_.width));
      height_ = static_cast<int>(std::ceil(layout_.height));
      break;
    case LabelOverflow::ResizeHeight:
      layout_ = LayOut(*font, fontSize_, width, maxLines_);
      height_ = static_cast<int>(std::ceil(layout_.height));
      break;
    case LabelOverflow::ClampContent: {
      // As many lines as fit the height, never fewer than one.
      const float step = static_cast<float>(font->Metrics(fontSize_).lineHeight) + spacingY_;
      int fitting = step > 0 ? std::max(1, static_cast<int>(std::floor((height + spacingY_) / step))) : 1;
      if (maxLines_ > 0) fitting = std::min(fitting, maxLines_);
      layout_ = LayOut(*font, fontSize_, width, fitting);
      break;
    }
    case LabelOverflow::ShrinkContent: {
      // The largest size up to the font size at which the text fits; found
      // by halving, since a smaller size never needs more room.
      auto fits = [&](const TextLayout& candidate) {
        return !candidate.cut && candidate.width <= width && candidate.height <= height;
      };
      layout_ = LayOut(*font, fontSize_, width, maxLines_);
      if (!fits(layout_)) {
        int low = 1;
        int high = fontSize_ - 1;
        TextLayout best = LayOut(*font, 1, width, maxLines_);
        finalFontSize_ = 1;
        while (low <= high) {
          const int middle = (low + high) / 2;
          TextLayout candidate = LayOut(*font, middle, width, maxLines_);
          if (fits(candidate)) {
            best = std::move(candidate);
            finalFontSize_ = middle;
            low = middle + 1;
          } else {
            high = middle - 1;
          }
        }
        layout_ = std::move(best);
      }
      break;
    }
  }
}

void TextLabel::OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  if (GeometryOutdated()) layoutDirty_ = true;
  EnsureLayout();
  if (layout_.texture == nullptr) return;
  const int offset = static_cast<int>(verts.size());
  Colour colour = GetColour();
  colour.a = FinalAlpha();
  const Rgba8 vertexColour = ToRgba8(colour);
  const Rect area = DrawingDimensions();
  for (const TextLine& line : layout_.lines) {
    float shift = 0;
    if (alignment_ == TextAlignment::Center) shift = std::floor((area.Width() - line.width) * 0.5f);
    if (alignment_ == TextAlignment::Right) shift = area.Width() - line.width;
    for (const GlyphQuad& glyph : line.glyphs) {
      const Rect position{area.xMin + shift + glyph.left, area.yMax - glyph.bottom, area.xMin + shift + glyph.right,
                          area.yMax - glyph.top};
      AppendQuad(position, Rect{glyph.uv.left, glyph.uv.bottom, glyph.uv.right, glyph.uv.top}, vertexColour, verts, uvs,
                 cols);
    }
  }
  RunPostFill(offset, verts, uvs, cols);
}

}  // namespace engine
