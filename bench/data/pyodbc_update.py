"""The two-session loop a user might write in Python with pyodbc, over table t of the bench's
stand-in: SELECT on one connection, UPDATE on a second. Prints the rows written and the seconds.

    python3 pyodbc_loop.py PORT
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
    update = writing.cursor()
    start = time.perf_counter()
    select.execute("SELECT [id], [src] FROM [t]")
    count = 0
    for key, source in select:
        if source is None:
            continue
        # The bench's text is all in code page 1252, where each unit is one byte.
        update.execute("UPDATE [t] SET [dst] = ? WHERE [id] = ?", source.encode("cp1252"), key)
        count += 1
    print(count, time.perf_counter() - start)


if __name__ == "__main__":
    main()
