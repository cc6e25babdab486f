#pragma once
#include <QFont>
#include <QFrame>
#include <QMargins>
#include <QString>
#include <QVBoxLayout>

namespace kvnt::paper {

// The look of the pre-printed invoice: brown-red print on pale paper, Song-style type.
inline const QString Ink = QStringLiteral("#a33a26");
inline const QString Paper = QStringLiteral("#fffdf4");
inline const QString Locked = QStringLiteral("#e4e1d8");

inline QFont Song(int pointSize, bool bold = false)
{
    QFont font(QStringLiteral("宋体"));
    // Where no 宋体 is installed, the uming face is the nearest Song style.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Cells draw their right and bottom rule; the frame around them draws left and top.
inline QString SheetStyle()
{
    return QStringLiteral(
               "QFrame#Sheet { border-left: 1px solid %1; border-top: 1px solid %1; background: %2; }"
               "QFrame[cell=\"true\"] { border: none; border-right: 1px solid %1; border-bottom: 1px solid %1; }"
               "QLabel[caption=\"true\"] { color: %1; }"
               "QLineEdit, QComboBox, QPlainTextEdit { border: none; background: white; color: #1a1a6e; }"
               "QLineEdit:read-only, QPlainTextEdit[readOnly=\"true\"] { background: transparent; }"
               "QLineEdit[locked=\"true\"], QLineEdit:disabled, QComboBox:disabled { background: %3; }")
        .arg(Ink, Paper, Locked);
}

// One box of the invoice's grid around `content`.
inline QFrame* Cell(QWidget* content, QWidget* parent, int minimumHeight, const QMargins& margins)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("cell", true);
    frame->setMinimumHeight(minimumHeight);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(1);
    layout->addWidget(content);
    return frame;
}

} // namespace kvnt::paper
