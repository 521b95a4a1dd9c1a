#pragma once
// The progress of a deletion on stderr: on a terminal one bar line redrawn in place
// ("[#####-----] 2/5 正在删除账套:[001]…"), otherwise one plain line per row
// ("[2/5] 正在删除账套:[001]…"). Silent until started: the driver also walks the rows
// while it builds the plan, and that walk changes nothing worth showing.
#include <string>

namespace qk::cli {

class CliProgress {
public:
    explicit CliProgress(bool terminal) : terminal_(terminal) {}

    void start() { running_ = true; }
    // The driver's callbacks (ProBar, labReport).
    void show(bool visible);
    void setMaximum(int maximum);
    void setValue(int value);
    void setStatus(const std::string& status);

    // The bar line for a terminal of `columns` width, without "\r".
    static std::string BarLine(int value, int maximum, const std::string& status, int columns);

private:
    void draw();

    bool terminal_;
    bool running_ = false;
    bool drawn_ = false;
    int maximum_ = 0;
    int value_ = 0;
    std::string status_;
};

}  // namespace qk::cli
