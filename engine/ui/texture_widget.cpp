#include "engine/ui/texture_widget.h"

#include <utility>

namespace engine {

void TextureWidget::SetTexture(std::shared_ptr<const Image> texture) {
  Assign(texture_, std::move(texture));
}

void TextureWidget::SetUvRect(Rect uv) {
  Assign(uvRect_, uv);
}

void TextureWidget::SetPremultipliedAlpha(bool premultiplied) {
  Assign(premultiplied_, premultiplied);
}

void TextureWidget::MakePixelPerfect() {
  if (texture_ != nullptr) SetSize(texture_->Width(), texture_->Height());
}

void TextureWidget::OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  if (texture_ == nullptr || texture_->Empty()) return;
  const int offset = static_cast<int>(verts.size());
  Colour colour = GetColour();
  colour.a = FinalAlpha();
  if (premultiplied_) colour = Premultiplied(colour);
  AppendQuad(DrawingDimensions(), uvRect_, ToRgba8(colour), verts, uvs, cols);
  RunPostFill(offset, verts, uvs, cols);
}

}  // namespace engine
