from pdf_stamp.window import run

run()
