/*
 * Checks the messages CExceptionEx builds from a text, an HRESULT or an inner exception, how
 * ReportException shows them, and two small helpers. ScriptedUi stands in for the message box: it
 * takes an answer beforehand and records what was shown.
 */
#include "core/ExceptionEx.h"
#include "core/KORLog.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

TEST(ExceptionEx, MessagesFromCodes)
{
    CExceptionEx plain(QStringLiteral("plain"));
    EXPECT_EQ(plain.GetMessage(), QStringLiteral("plain"));

    // E_FAIL adds no description, yet the line break after the text stays.
    CExceptionEx fail(QStringLiteral("Save failed"), E_FAIL);
    EXPECT_EQ(fail.GetMessage(), QStringLiteral("Save failed\n"));

    CExceptionEx denied(QStringLiteral("Save failed"), E_ACCESSDENIED);
    EXPECT_EQ(denied.GetMessage(), QStringLiteral("Save failed\nAccess is denied.\r\n (HRESULT: 80070005)"));

    auto* inner = new CExceptionEx(QStringLiteral("inner"));
    CExceptionEx outer(QStringLiteral("outer"), inner);  // deletes the inner one (the sanitizer would see a leak)
    EXPECT_EQ(outer.GetMessage(), QStringLiteral("outer:\ninner"));

    CExceptionEx abc(QStringLiteral("abcdefgh"));
    // Five units hold four characters and the terminator, so the text is cut. The help value must
    // be overwritten with 0.
    char16_t buffer[5];
    UINT help = 99;
    EXPECT_TRUE(abc.GetErrorMessage(buffer, 5, &help));
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral("abcd"));
    EXPECT_EQ(help, 0u);

    QString text = QStringLiteral("x");
    // A code without a known description has to clear the old text.
    GetHresultString(static_cast<HRESULT>(0x12345678), text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(ExceptionEx, ReportExceptionShowsAndDeletes)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    // The percent sign must arrive unchanged, so the text may not be used as a format string.
    ReportException(QStringLiteral("Copy of 100% failed"), nullptr);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Copy of 100% failed\n"));
    EXPECT_EQ(ui.Last().flags & MB_ICONMASK, MB_ICONWARNING);

    ui.Answer(IDOK);
    ReportException(QStringLiteral("Open"), new CFileException(CFileException::fileNotFound, 2, QStringLiteral("/a.dcm")));
    EXPECT_EQ(ui.Last().text, QStringLiteral("Open\n/a.dcm was not found."));
}

TEST(ExceptionEx, DoesFileExist)
{
    // Directories count as existing too.
    EXPECT_TRUE(DoesFileExist(QStringLiteral("/")));
    EXPECT_TRUE(DoesFileExist(vx::test::SandboxRoot()));
    EXPECT_FALSE(DoesFileExist(vx::test::SandboxRoot() + QStringLiteral("/missing")));
    EXPECT_FALSE(DoesFileExist(QString()));
    EXPECT_EQ(DoEvents(), 0);
}
