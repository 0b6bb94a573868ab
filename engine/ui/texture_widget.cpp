#include "engine/ui/texture_widget.h"

#include <utility>

namespace engine {

void TextureWidget::SetTexture(std::shared_ptr<const Image> texture) {
  if (texture == texture_) return;
  texture_ = std::move(texture);
  MarkAsChanged();
}

void TextureWidget::SetUvRect(Rect uv) {
  if (uv == uvRect_) return;
  uvRect_ = uv;
  MarkAsChanged();
}

void TextureWidget::SetPremultipliedAlpha(bool premultiplied) {
  if (premultiplied == premultiplied_) return;
  premultiplied_ = premultiplied;
  MarkAsChanged();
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
