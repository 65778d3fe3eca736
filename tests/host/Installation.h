#pragma once
// The demo installation that brisolt-host makes once per run, copies of it that one test may
// break, the programs run on them, and the --check report read against what a case expects.
#include "Listeners.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

struct Output {
    int exitCode = -1;
    QString out, err;
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList failLines() const { return lines().filter(QRegularExpression(QStringLiteral("^FAIL "))); }
};

// The environment of a program run by a test.
QProcessEnvironment childEnvironment();
// Runs a program to its end (bounded at two minutes).
Output runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env);
void writeFile(const QString& path, const QByteArray& bytes);

// The demo installation, made once by the host itself and checked on the way.
class Demo {
public:
    static Demo& instance();
    QString dir() const { return tmp_.path() + QStringLiteral("/demo"); }
    const Output& made() const { return made_; }

private:
    Demo();
    QTemporaryDir tmp_;
    Output made_;
};

// A copy of the demo installation that one case may break.
class Installation {
public:
    Installation();
    ~Installation();
    QString dir() const { return tmp_.path(); }
    QString path(const QString& name) const { return tmp_.path() + QLatin1Char('/') + name; }
    void writeStore(const QString& text);

    // DDL on the installation's database in a process of its own: the embedded engine lets
    // one process at a time open the file.
    void ddl(const QString& script);

    // A loopback port whose listener takes connections into its backlog and never answers.
    int silentListener();
    // A server whose connection attempts go unanswered (its backlog full).
    int droppingListener();

    Output check(const QProcessEnvironment& env = childEnvironment()) const;
    Output host(const QStringList& args, const QProcessEnvironment& env = childEnvironment()) const;

private:
    QTemporaryDir tmp_;
    int listener_ = -1;
    std::unique_ptr<testenv::LoopbackListener> dropping_;
};

struct Case {
    const char* name;
    std::function<void(Installation&, QProcessEnvironment&)> breakIt;
    QStringList fails;     // each the start of exactly one FAIL line; no other FAIL line
    QStringList present;   // the start of some line ("DIR" stands for the installation)
};

// The report: the exit code, exactly the case's FAIL lines, the lines it expects, and never
// the store's password.
void expectReport(const Installation& inst, const Output& o, const Case& c);

inline const QString DemoStore = QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nSQLDialect=3\n");
