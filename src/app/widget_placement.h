// A widget's place and size as TvxRegistryStorage keeps them.
#pragma once

#include <QWidget>

#include "app/registry_storage.h"

namespace corvane::app {

// Lets the registry storage read and set a widget's place and size one number at a time. Each
// setter passes the widget's present other coordinate or dimension along, so changing one leaves
// the other as it was. The widget is held by reference, not owned, and must outlive this object.
class WidgetPlacement final : public PlacedControl {
public:
    explicit WidgetPlacement(QWidget& widget) : widget_(widget) {}

    std::string Name() const override { return widget_.objectName().toStdString(); }
    int Top() const override { return widget_.y(); }
    int Left() const override { return widget_.x(); }
    int Height() const override { return widget_.height(); }
    int Width() const override { return widget_.width(); }
    void SetTop(int value) override { widget_.move(widget_.x(), value); }
    void SetLeft(int value) override { widget_.move(value, widget_.y()); }
    void SetHeight(int value) override { widget_.resize(widget_.width(), value); }
    void SetWidth(int value) override { widget_.resize(value, widget_.height()); }

private:
    QWidget& widget_;
};

}  // namespace corvane::app
