#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/raster/outcome.h"
#include "engine/text/font.h"
#include "engine/text/text_layout.h"
#include "engine/ui/widget.h"

namespace engine {

class TextResources;

// What a label does with text that does not fit its rectangle.
//   ShrinkContent: the font gets smaller until the text fits (wrapping at
//                  the label's width).
//   ClampContent:  wraps at the width; lines below the height are cut.
//   ResizeFreely:  the label takes the text's printed size; lines wrap only
//                  past the maximum width (0: never).
//   ResizeHeight:  wraps at the width; the height follows the text.
enum class LabelOverflow { ShrinkContent, ClampContent, ResizeFreely, ResizeHeight };
enum class TextAlignment { Left, Center, Right };

// A widget that draws UTF-8 text in a font from a file, through the glyph
// atlas its design root shares (a label outside any root keeps its own).
//
// The text is laid out again at once whenever something that changes it is
// set, so `PrintedSize()`, `Width()` and `Height()` are current right after
// `SetText` (a speech bubble sizes itself to them). Lines start at the
// rectangle's top; each line is placed by the alignment.
//
// Threads: main thread only.
class TextLabel : public Widget {
 public:
  // The most characters a label holds: far more than a screen shows, and the
  // bound on what a text from a peer (a gate's notice, a server's message)
  // costs the layout.
  static constexpr std::size_t MAX_CHARACTERS = 32768;

  // Whether `text` fits the limit; the error names its size and the limit.
  static Outcome<void> CheckText(std::string_view text);

  const std::string& Text() const { return text_; }
  // A text that does not pass CheckText is refused with an error line naming
  // the label, and the label keeps the text it had. Callers that answer to a
  // script or a description check first and report the error themselves.
  void SetText(std::string text);
  const std::string& FontPath() const { return fontPath_; }
  void SetFontPath(std::string path);
  int FontSize() const { return fontSize_; }
  void SetFontSize(int size);
  LabelOverflow Overflow() const { return overflow_; }
  void SetOverflow(LabelOverflow overflow);
  // The widest a freely resizing label grows before it wraps (0: no limit).
  int MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int width);
  float SpacingX() const { return spacingX_; }
  float SpacingY() const { return spacingY_; }
  void SetSpacing(float x, float y);
  // At most this many lines (0: as many as the overflow mode allows).
  int MaxLineCount() const { return maxLines_; }
  void SetMaxLineCount(int lines);
  TextAlignment Alignment() const { return alignment_; }
  void SetAlignment(TextAlignment alignment);

  void SetWidth(int width) override;
  void SetHeight(int height) override;

  // The size of the laid-out text, in local units.
  Vector2 PrintedSize();
  // The pixel size the text was laid out at (smaller than FontSize() after
  // shrinking).
  int FinalFontSize();
  // Whether lines had to be cut.
  bool WasCut();
  const TextLayout& Layout();

  std::shared_ptr<const Image> MainTexture() const override { return layout_.texture; }
  void OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) override;
  void OnCreate() override;

 protected:
  bool GeometryOutdated() const override;

 private:
  void Relayout();
  void EnsureLayout();
  TextResources* Resources();
  TextLayout LayOut(Font& font, int size, float maxWidth, int maxLines);

  std::string text_;
  std::string fontPath_ = FontSettings::path;
  int fontSize_ = 20;
  LabelOverflow overflow_ = LabelOverflow::ShrinkContent;
  int maxWidth_ = 0;
  float spacingX_ = 0;
  float spacingY_ = 0;
  int maxLines_ = 0;
  TextAlignment alignment_ = TextAlignment::Left;
  std::shared_ptr<TextResources> resources_;
  TextLayout layout_;
  int finalFontSize_ = 20;
  bool layoutDirty_ = true;
};

}  // namespace engine
