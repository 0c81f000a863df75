// State holders live beside this file, one per area.
