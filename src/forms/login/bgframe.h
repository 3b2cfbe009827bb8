#pragma once

#include <QFrame>
#include <QPixmap>

// The start screen's background: a frame that paints the picture named by its
// "retinaPixmapRes" property at its top-left corner. The picture is loaded on
// the first paint after the property is set and kept; on a high-density
// screen the file's "@2x" variant is taken.
class BGFrame : public QFrame
{
    Q_OBJECT

public:
    explicit BGFrame(QWidget *parent = nullptr);
    ~BGFrame() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap pixmap;
};
