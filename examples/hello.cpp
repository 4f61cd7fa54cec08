// A small program against the installed library: create a table, fill it, read it back.
#include <iostream>
#include <zephdbf/zephdbf.hpp>

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "hello.dbf";
    zephdbf::Runtime runtime;
    zephdbf::CreateOptions fresh;
    fresh.replace = true;  // the table and memo file of an earlier run
    zephdbf::Table table = runtime.create(
        path, {{"NAME", 'C', 20}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D'}, {"NOTES", 'M'}}, fresh);
    const char* names[] = {"Ann", "Bjørn", "Chloé"};
    for (int i = 0; i < 3; ++i) {
        table.append();
        table.put("NAME", names[i]);
        table.put("AMOUNT", 10.25 * (i + 1));
        table.put("BORN", zephdbf::Date{1990 + i, 4, 1});
        table.put("NOTES", std::string("notes of ") + names[i]);
    }
    table.close();

    zephdbf::Table again = runtime.open(path);
    for (again.goTop(); !again.eof(); again.skip()) {
        std::cout << again.recno() << " " << again.getString("NAME") << " "
                  << again.getNumber("AMOUNT").value_or(0) << " " << again.getDate("BORN").iso()
                  << " " << again.getString("NOTES") << "\n";
    }
    return 0;
}
