#pragma once
// A vertical level bar in the style of a studio meter: every pixel row has a
// fixed colour on a gradient from lime at the bottom to red at the top, rows
// are grouped in blocks of two lit rows and one dark row, a block lights only
// when the level covers it whole, blocks above the level are grey, and across
// its width the bar is shaded like a glass cylinder (grey blocks the other way
// round, so they look recessed).

#include <QWidget>

namespace quorvel {

class TLevelBar : public QWidget {
    Q_OBJECT
  public:
    explicit TLevelBar(QWidget* parent = nullptr);

    int Position() const { return position_; }
    int Maximum() const { return maximum_; }
    // At or below 0 the bar is empty, above the maximum it is full.
    void SetPosition(int position);

    // Rows lit at the current position (whole blocks only), for tests and painting.
    int LitRows() const;

    static constexpr int kLitRowsPerBlock = 2;
    static constexpr int kRowsPerBlock = 3;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int position_ = 0;
    int maximum_ = 100;
};

}  // namespace quorvel
