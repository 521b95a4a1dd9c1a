#pragma once
// The confirmation of a deletion: the question "重要提示:数据库删除后将不可恢复，确认操作吗？"
// above the plan of the whole run (per ticked row, scrollable), its totals, a name box
// for every ERP system database the plan drops, the folder of the backups when the run
// backs up (on the database server's machine, changeable), and 保存计划 / 是 / 否.
//
// 是 stays disabled until every name box holds its database's name as the server
// compares names (case and trailing blanks ignored) and, with backups, while the folder
// is not blank. A changed folder (when its box loses the focus or on 是) moves every
// planned backup file into it, in the list, the saved plan and the answer. The focus starts on 否;
// Escape and the close picture answer 否; Enter presses the focused button (PictureButton), and
// nothing in a name box. Tab goes down from the plan through the name boxes to the buttons; every
// control carries an accessible name. 保存计划 writes the plan as a T-SQL script (".sql") and as
// text (".txt", same name) where the path chooser says.
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "deletion/Plan.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace qk::ui {

class ClosePicture;
class PictureButton;

class frmPlan : public QDialog {
    Q_OBJECT
public:
    // Asks where the script goes, starting from `suggestedPath`; "" when cancelled.
    using PathChooser = std::function<QString(QWidget* parent, const QString& suggestedPath)>;

    // Keeps a copy of the plan.
    explicit frmPlan(const deletion::Plan& plan, QWidget* parent = nullptr);

    // Shows the dialog modally over the active window and returns the answer with the
    // names typed into the boxes.
    deletion::PlanAnswer ask();

    // The file dialog by default.
    void setPathChooser(PathChooser chooser) { chooser_ = std::move(chooser); }

    // Writes the script to `<base>.sql` and the text to `<base>.txt`, where base is
    // `path` without a ".sql" or ".txt" ending. False with the reason in `error`.
    bool savePlan(const QString& path, QString& error) const;
    static QString scriptPathFor(const QString& path);
    static QString textPathFor(const QString& path);

    // Every name box holds its database's name.
    bool namesMatch() const;
    deletion::PlanAnswer answer() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct NameBox {
        std::string database;
        QLineEdit* edit = nullptr;
    };

    void createQuestion();
    void createPlanList(int bottomTwips);
    int createNameBoxes(int bottomTwips);
    int createBackupFolder(int bottomTwips);
    void takeBackupFolder();
    void createButtons();
    void savePlanAsked();
    void updateYes();

    deletion::Plan plan_;
    PathChooser chooser_;
    std::vector<NameBox> nameBoxes_;

    QLabel* labQuestion_ = nullptr;
    QTreeWidget* treePlan_ = nullptr;
    QLabel* labTotals_ = nullptr;
    QLineEdit* txtBackupFolder_ = nullptr;  // only when the run backs up
    ClosePicture* picExit_ = nullptr;
    PictureButton* cmdSavePlan_ = nullptr;
    PictureButton* cmdYes_ = nullptr;
    PictureButton* cmdNo_ = nullptr;
};

}  // namespace qk::ui
