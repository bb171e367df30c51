#pragma once

#include "settings/FormStorage.h"
#include "settings/IniFileStorage.h"
#include "settings/StoredWindow.h"

#include <QObject>
#include <filesystem>
#include <optional>

class QWidget;

namespace quillmark::ui {

// The main window's settings file: "quillmark.txt" directly in the user's application-data folder.
std::filesystem::path mainSettingsFile();

// A Qt window seen as the form storage sees a window: the Windows window placement mapped onto
// Qt's geometry and states, and its controls found by object name.
class StoredWidget : public quillmark::settings::StoredWindow {
  public:
    explicit StoredWidget(QWidget& window) : window_(window) {}

    quillmark::settings::WindowPlacement placement() const override;
    void setPlacement(const quillmark::settings::WindowPlacement& placement) override;
    void setMaximizedPosition(quillmark::settings::Point position) override;
    void setShowState(quillmark::settings::ShowState state) override;
    bool applicationMinimized() const override;
    quillmark::settings::Size borderSize() const override;
    int pixelsPerInch() const override;
    quillmark::settings::Size desktopSize() const override;
    bool onMonitor(quillmark::settings::Point point) const override;
    std::u16string text(std::string_view control) const override;
    void setText(std::string_view control, std::u16string_view text) override;
    bool checked(std::string_view control) const override;
    void setChecked(std::string_view control, bool checked) override;

  private:
    QWidget& window_;
    // Qt cannot place a window's minimised icon or its maximised frame: these are kept as read
    // and written back, so the file keeps its values on every platform.
    int flags_ = 0;
    quillmark::settings::Point minPosition_{-1, -1};
    quillmark::settings::Point maxPosition_{-1, -1};
    // The normal rectangle as read, where the window system cannot tell the window's place.
    std::optional<quillmark::settings::Rect> readNormal_;
};

// The form storage of the main window: takes over the window's show and close events and its
// destruction, restoring and saving the window through `storage`'s table. Failures are told by
// `failed` (on standard error while nothing is connected); the window is still shown and still
// closes.
class FormStorageFilter : public QObject {
    Q_OBJECT
  public:
    FormStorageFilter(QWidget& form, quillmark::settings::IniFileStorage& storage);
    // The save at destroy time, if no save took place since the restore (and none at the end).
    ~FormStorageFilter() override;

    // The save at destroy time, made at the end of the program before the window goes, so that the
    // file can be written while its failure can still be told.
    void saveAtEnd();

  signals:
    // Emitted inside the catch block of the failure it tells of, with the file's name appended.
    void failed(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs a step of the storage; a failure is told by `failed`.
    template <typename Action> void guarded(Action action);

    QWidget& form_;
    std::filesystem::path file_;
    StoredWidget window_;
    quillmark::settings::FormStorage storage_;
    bool inClose_ = false;
};

} // namespace quillmark::ui
