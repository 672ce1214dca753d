// The wallpaper behind the login screen: the administrator's image for the
// theme, or the built-in one, covering the widget without distortion.
#pragma once

#include <QImage>
#include <QWidget>

namespace Primitives {

class BackgroundWidget : public QWidget {
    Q_OBJECT

public:
    explicit BackgroundWidget(QWidget* parent = nullptr);

    void loadImage();
    const QImage& sourceImage() const { return sourceImage_; }
    const QImage& displayImage() const { return displayImage_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onThemeUpdated();

private:
    void rescale();

    QImage sourceImage_;
    QImage displayImage_;
};

} // namespace Primitives
