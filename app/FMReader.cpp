// Program entry of the reader.
#include <QMainWindow>

#include "app/ReaderApplication.h"

int main(int argc, char **argv) {
  TReaderApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("fmreader");
  window.resize(900, 640);
  window.show();
  return app.exec();
}
