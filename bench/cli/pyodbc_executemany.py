"""What a DBA's obvious speed-up looks like in Python: every row read, then one executemany of the
UPDATE on a second connection. fast_executemany stays off: FreeTDS 1.3.17 crashes in SQLExecute on
its row-wise binding with a bind offset. Prints the rows written and the seconds.

    python3 pyodbc_executemany.py PORT
"""
import sys
import time

import pyodbc


def main():
    port = sys.argv[1]
    text = ("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + port +
            ";TDS_Version=7.4;DATABASE=bench;UID=bench;PWD=bench;")
    reading = pyodbc.connect(text, autocommit=True)
    writing = pyodbc.connect(text, autocommit=True)
    select = reading.cursor()
    select.execute("SET TEXTSIZE 2147483647")
    start = time.perf_counter()
    select.execute("SELECT [id], [src] FROM [t]")
    # The bench's text is all in code page 1252, where each unit is one byte.
    rows = [(source.encode("cp1252"), key) for key, source in select if source is not None]
    update = writing.cursor()
    update.executemany("UPDATE [t] SET [dst] = ? WHERE [id] = ?", rows)
    print(len(rows), time.perf_counter() - start)


if __name__ == "__main__":
    main()
