#pragma once
// A caption drawn turned by 90 degrees, reading upwards, on a transparent
// background: the captions under the level bars.

#include <QColor>
#include <QString>
#include <QWidget>

namespace quorvel {

class TRotatedLabel : public QWidget {
    Q_OBJECT
  public:
    explicit TRotatedLabel(const QString& caption, QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    const QColor& TextColor() const { return color_; }
    void SetTextColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kBottomMargin = 2;
    QString caption_;
    QColor color_{Qt::white};
};

}  // namespace quorvel
