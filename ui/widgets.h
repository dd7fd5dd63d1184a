#pragma once

// The few control kinds the window is built from: text labels that act as
// buttons, pictures, one-pixel frames and borderless edit boxes.

#include <functional>
#include <memory>

#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QTextLayout>
#include <QWidget>

// What assistive technology is told a painted control is (ui/access.cpp).
struct ControlAccess {
    enum class Role { Default, Button, Link, CheckBox, Text };
    Role role = Role::Default;
    std::function<QString()> name;   // empty: the caption
    std::function<bool()> checked;   // a check box's state
    std::function<QString()> text;   // read-only text: the lines shown
    QString description;
    // Whether Space and Enter press it, as a click does.
    bool acts() const { return role == Role::Button || role == Role::Link || role == Role::CheckBox; }
};

// A transparent text label used as a button. The caption may hold "&" before
// its key letter, which is drawn underlined.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);
    void setCaption(const QString& caption);
    QString caption() const { return FCaption; }
    void setAutoSize(bool autoSize);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setAccess(ControlAccess access) { FAccess = std::move(access); }
    const ControlAccess& access() const { return FAccess; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowCaption();

    ControlAccess FAccess;

    QString FCaption;
    bool FAutoSize = true;
    // A caption with an underlined key, or one in a size not its own: laid
    // out as the rich form's one line, without its text document.
    std::unique_ptr<QTextLayout> FKeyed;
};

// A picture control. With auto size on, it takes the size of its picture.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    void setPicture(const QPixmap& picture);
    // The picture shown now; one marked out of date is drawn first.
    const QPixmap& picture() const;
    // Marks the picture out of date without drawing it: `draw` sets the new
    // one when the control is next painted or its picture read.
    void setStale(std::function<void()> draw);
    // A holder decodes its picture from the resource only when it is first
    // asked for, and can let the pixels go again until the next time. A
    // picture that is only shown, never painted on, may be held packed.
    void setSource(const QString& resource, bool shownOnly = false);
    void releasePicture();
    QPixmap& canvas() { return FPicture; }   // as set, even if out of date; paint on it, then call update()
    void setAutoSize(bool autoSize);
    void setAccess(ControlAccess access) { FAccess = std::move(access); }
    const ControlAccess& access() const { return FAccess; }

Q_SIGNALS:
    void clicked();
    void mousePressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void DrawIfStale() const;

    ControlAccess FAccess;

    mutable QPixmap FPicture;
    mutable std::function<void()> FDraw;   // set while the picture is out of date
    bool FInPaint = false;
    QString FSource;
    bool FShownOnly = false;
    bool FAutoSize = false;
};

// Decodes a picture straight into the form that draws, past QPixmap's cache,
// which would keep every picture ever loaded.
QPixmap DecodePicture(const QString& resource, bool shownOnly = false);

// A one-pixel black rectangle outline, not filled.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless edit box that reports key releases and focus entry.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent);
    bool firstEntry = false;   // the next focus entry keeps the text unselected
    // Marked: red field, white letters. Unmarked: field and letters of the
    // desktop's palette, following it when the theme changes.
    void setMarked(bool marked);

Q_SIGNALS:
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);
    void entered();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceText();
};

// The mark of the painted control that holds the keyboard focus: a dotted
// frame two pixels outside it, in the control's text colour. It shows only
// once the keyboard moved the focus or pressed the control, so a window used
// with the mouse alone looks as it always did.
class TFocusMark : public QObject {
    Q_OBJECT
public:
    explicit TFocusMark(QWidget* window);
    // A control that may hold the focus: marked when it has it by the keyboard.
    void watch(QWidget* control);
    bool shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Mark(QWidget* control);

    QFocusFrame* FFrame;
    bool FByKeyboard = false;
};
