// The about box: product and version, memory figures, the maker's web address.
#include "app/uEB_AboutUnit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/rdr_utils.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"

// Both memory labels are filled once, here, and nothing updates them while the box stays open; an
// unknown figure (0) shows as "0 bytes".
TAboutForm::TAboutForm(QWidget *Parent) : QDialog(Parent) {
  new TWinMagnet(this);
  setWindowTitle("About...");
  auto *product = new QLabel("<b>Zerb eBook Reader</b><br>Version 4.5 for Linux", this);
  auto *notice = new QLabel("This reader shows publications made with the note-taking program.\n"
                            "Free to use and to pass on with the publications it shows.",
                            this);
  notice->setWordWrap(true);
  TotalMemoryLabel = new QLabel(FormatByteSize(GetTotalPhysicalMemory()), this);
  // Available physical memory, then in parentheses available virtual memory, which counts free
  // swap on top of the available physical memory.
  AvailableMemoryLabel = new QLabel(FormatByteSize(GetAvailablePhysicalMemory()) + "  " +
                                        "( Virt. RAM: " + FormatByteSize(GetAvailableVirtualMemory()) + ")",
                                    this);
  auto *memory = new QFormLayout;
  memory->addRow("Total RAM (Physical Mem):", TotalMemoryLabel);
  memory->addRow("Available RAM (Physical Mem):", AvailableMemoryLabel);
  // Both %1 markers take the same argument, so the shown text is the very address the link points
  // to.
  auto *address = new QLabel(QString("<a href=\"%1\">%1</a>").arg(SMakerWebAddress), this);
  // The link hands over its href, which is SMakerWebAddress, so the link and the "Web Site" button
  // open the same https target, which OpenLink passes to the desktop's URL opener without asking.
  connect(address, &QLabel::linkActivated, this, [](const QString &L) { OpenLink(L); });
  auto *web = new QPushButton("Web Site", this);
  connect(web, &QPushButton::clicked, this, [] { OpenLink(SMakerWebAddress); });
  auto *close = new QPushButton("&Close", this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(web);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(product);
  layout->addWidget(notice);
  layout->addLayout(memory);
  layout->addWidget(address);
  layout->addLayout(buttons);
  // Called last, once every child widget and layout exists.
  ApplySchemeToForm(this);
}
