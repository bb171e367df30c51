"""What a user might write in Python with pyodbc over table t of the bench's stand-in: SELECT on one
connection, UPDATE on a second, one of two ways. Prints the rows written and the seconds from the
SELECT to the last UPDATE.

    python3 pyodbc_update.py CONNECTION loop          one UPDATE per row, as the rows come
    python3 pyodbc_update.py CONNECTION executemany   every row read, then one executemany of the
                                                      UPDATE

CONNECTION is the driver's connection string to the bench's database, as the benches build it.

executemany is a DBA's obvious speed-up; fast_executemany stays off: FreeTDS 1.3.17 crashes in
SQLExecute on its row-wise binding with a bind offset.
"""
import sys
import time

import pyodbc

UPDATE = "UPDATE [t] SET [dst] = ? WHERE [id] = ?"


def main():
    text, mode = sys.argv[1], sys.argv[2]
    if mode not in ("loop", "executemany"):
        sys.exit("the mode is loop or executemany, not " + mode)
    reading = pyodbc.connect(text, autocommit=True)
    writing = pyodbc.connect(text, autocommit=True)
    select = reading.cursor()
    select.execute("SET TEXTSIZE 2147483647")
    update = writing.cursor()
    start = time.perf_counter()
    select.execute("SELECT [id], [src] FROM [t]")
    # The bench's text is all in code page 1252, where each unit is one byte.
    rows = ((source.encode("cp1252"), key) for key, source in select if source is not None)
    count = 0
    if mode == "executemany":
        rows = list(rows)
        update.executemany(UPDATE, rows)
        count = len(rows)
    else:
        for row in rows:
            update.execute(UPDATE, *row)
            count += 1
    print(count, time.perf_counter() - start)


if __name__ == "__main__":
    main()
