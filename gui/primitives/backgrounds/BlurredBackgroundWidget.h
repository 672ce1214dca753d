// A frosted-glass panel behind a control: a blurred copy of the part of a
// source widget that lies under its target, under a translucent wash with
// a border and rounded corners. It renders again only when the target or
// the source moves or resizes, or the theme changes.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace Primitives {

class BlurredBackgroundWidget : public QWidget {
    Q_OBJECT

public:
    // The target is the parent: the panel sits behind it. The source may
    // be null.
    BlurredBackgroundWidget(QWidget* source, QWidget* target);

    const QPixmap& blurred() const { return blurred_; }
    // How many times the blurred picture was made.
    int renderCount() const { return renderCount_; }

signals:
    void needUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void updateBackground();

private:
    void render();
    QPixmap blurredSource() const;
    static QRect geometryOf(const QWidget& widget);

    QPointer<QWidget> source_;
    QWidget* target_;
    QPixmap blurred_;
    QRect lastTargetGeometry_;
    QRect lastSourceGeometry_;
    bool forceUpdate_ = true;
    int renderCount_ = 0;
};

} // namespace Primitives
