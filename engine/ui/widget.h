#pragma once

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/raster/image.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/ui_types.h"

namespace engine {

class WidgetPanel;

// Where a widget's own origin sits inside its rectangle.
enum class Pivot { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// The three lists a widget fills: positions (local units, y up, z 0),
// texture coordinates and vertex colours, four entries per quad in the order
// bottom-left, top-left, top-right, bottom-right.
struct WidgetGeometry {
  std::vector<Vector3> verts;
  std::vector<Vector2> uvs;
  std::vector<Rgba8> cols;

  void Clear() {
    verts.clear();
    uvs.clear();
    cols.clear();
  }
  std::size_t QuadCount() const { return verts.size() / 4; }
};

// The base of everything a panel draws: a rectangle of whole units (width,
// height) around a pivot on its scene object, a depth that orders it among
// the widgets of its panel, a colour with alpha, and geometry that is filled
// again only after something marked it dirty.
//
// Geometry: `OnFill` appends quads to the three lists; derived widgets
// replace it. Lists may already hold other widgets' vertices, so a fill
// appends and never clears; the post-fill callback is told where this
// widget's vertices began. Each fill routine calls `RunPostFill` itself at
// its end (so a derived fill that replaces the base's runs it once).
//
// The panel that owns a widget is the nearest panel on its object or above;
// the widget's geometry is local to its own object and the panel maps it to
// the frame when it builds draw calls.
//
// Threads: main thread only. The post-fill callback runs inside the fill.
class Widget : public Component {
 public:
  using PostFill = std::function<void(Widget& widget, int offset, std::vector<Vector3>& verts,
                                      std::vector<Vector2>& uvs, std::vector<Rgba8>& cols)>;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Negative sizes are taken as 0; fractions are cut by the int conversion of
  // the caller, like every widget size.
  virtual void SetWidth(int width);
  virtual void SetHeight(int height);
  void SetSize(int width, int height) {
    SetWidth(width);
    SetHeight(height);
  }

  Pivot GetPivot() const { return pivot_; }
  void SetPivot(Pivot pivot);
  // The pivot as a fraction of the size from the bottom-left: Center is (0.5, 0.5).
  Vector2 PivotOffset() const;

  int Depth() const { return depth_; }
  void SetDepth(int depth);

  Colour GetColour() const { return colour_; }
  void SetColour(Colour colour);
  float Alpha() const { return colour_.a; }
  void SetAlpha(float alpha);
  // The widget's alpha times the alpha of every panel above it.
  float FinalAlpha() const;

  // Whether hit-testing may find this widget (a pointer press lands on it).
  bool AcceptsPointer() const { return acceptsPointer_; }
  void SetAcceptsPointer(bool accepts) { acceptsPointer_ = accepts; }

  // Asks for the geometry to be filled again before the next draw.
  void MarkAsChanged() { dirty_ = true; }
  bool IsDirty() const { return dirty_ || GeometryOutdated(); }

  // The widget's rectangle in local units around its pivot: (left, bottom,
  // right, top).
  Rect LocalRect() const;
  // The rectangle the fill routines draw into; the widget's rectangle unless
  // a derived widget says otherwise.
  virtual Rect DrawingDimensions() const { return LocalRect(); }
  // Bottom-left, top-left, top-right, bottom-right of the rectangle in world space.
  std::array<Vector3, 4> WorldCorners() const;
  // A local point of this widget's object in world space.
  Vector3 LocalToWorld(Vector3 local) const;

  // What the widget's geometry samples; null draws vertex colours only.
  virtual std::shared_ptr<const Image> MainTexture() const { return nullptr; }
  virtual bool PremultipliedAlpha() const { return false; }

  // Appends this widget's quads to the three lists.
  virtual void OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols);

  // The geometry, filled again first when the widget is dirty.
  const WidgetGeometry& UpdatedGeometry();

  // The nearest panel on this object or above it; null without one.
  WidgetPanel* OwnerPanel() const;

  // Called at the end of every fill with this widget, the vertex count the
  // lists had when the fill began, and the lists.
  PostFill onPostFill;

  void OnCreate() override { dirty_ = true; }

 protected:
  // Derived widgets whose geometry depends on something outside their own
  // setters (a texture that was rebuilt) say so here.
  virtual bool GeometryOutdated() const { return false; }
  // Sets `field` and marks the geometry dirty when the value differs;
  // returns whether it did.
  template <class T>
  bool Assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    MarkAsChanged();
    return true;
  }
  void RunPostFill(int offset, std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols);
  // Appends one quad: corners bottom-left, top-left, top-right, bottom-right
  // of `position`, with the matching corners of `uv` and one colour.
  static void AppendQuad(const Rect& position, const Rect& uv, Rgba8 colour, std::vector<Vector3>& verts,
                         std::vector<Vector2>& uvs, std::vector<Rgba8>& cols);

  int width_ = 100;
  int height_ = 100;

 private:
  Pivot pivot_ = Pivot::Center;
  int depth_ = 0;
  Colour colour_ = Colour::White();
  bool acceptsPointer_ = true;
  bool dirty_ = true;
  WidgetGeometry geometry_;
};

}  // namespace engine
