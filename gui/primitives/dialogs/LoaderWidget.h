// The status indicator of the status pages: a spinner while something
// runs, or the success or failure picture, with a message under it.
#pragma once

#include <QPropertyAnimation>
#include <QWidget>

class QSvgWidget;

namespace Primitives {

class Label;

class LoaderWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int angle READ angle WRITE setAngle)

public:
    enum Kind : int {
        Loading = 0,
        Success = 1,
        Failure = 2,
    };

    LoaderWidget(int kind, const QString& message, QWidget* parent = nullptr);

    // An empty message hides the line; the picture keeps its place.
    void setText(const QString& message);
    int kind() const { return kind_; }
    int angle() const { return angle_; }
    void setAngle(int angle);

    QSvgWidget& picture() const { return *picture_; }
    Label& message() const { return *message_; }
    const QPropertyAnimation& rotation() const { return *rotation_; }
    // The two arcs of the spinner inside the picture's rectangle.
    QRect outerArc() const;
    QRect innerArc() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int kind_;
    QSvgWidget* picture_;
    Label* message_;
    int angle_ = 0;
    QPropertyAnimation* rotation_;
};

} // namespace Primitives
