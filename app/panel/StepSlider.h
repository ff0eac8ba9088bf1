#pragma once

#include <QSlider>

#include <functional>

// The step slider: every time it draws itself it tells the panel, which then
// shows and applies the position (the trackbar's custom-draw notification).
class CStepSlider : public QSlider {
  Q_OBJECT
public:
  explicit CStepSlider(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
  std::function<void()> m_OnDraw;

protected:
  void paintEvent(QPaintEvent* event) override {
    QSlider::paintEvent(event);
    if (m_OnDraw) m_OnDraw();
  }
};
