CREATE TABLE p (name TEXT, qty LONG, city TEXT)
INSERT INTO p VALUES ('apple', 10, 'Bern')
INSERT INTO p VALUES ('Banana', 3, NULL)
INSERT INTO p VALUES ('cherry', 25, 'Basel')
INSERT INTO p VALUES ('date', NULL, 'bern')
SELECT name FROM p WHERE qty > 5
SELECT name FROM p WHERE qty >= 10 AND qty <= 25 AND NOT name = 'apple'
SELECT name FROM p WHERE qty < 5 OR city = 'BERN'
SELECT name FROM p WHERE qty <> 10
SELECT name FROM p WHERE NOT (qty = 10)
SELECT name FROM p WHERE qty != 10 OR qty IS NULL
SELECT name FROM p WHERE city IS NULL
SELECT COUNT(*) FROM p WHERE city IS NOT NULL
SELECT name FROM p WHERE name LIKE 'b%'
SELECT name FROM p WHERE name NOT LIKE '%a%'
SELECT name FROM p WHERE name LIKE '_ate'
SELECT name FROM p WHERE name = 'BANANA' OR qty = '25'
SELECT name FROM p WHERE 'apple' = name
SELECT name FROM p WHERE qty > 100
SELECT name FROM p WHERE colour = 'red'
CREATE TABLE u (name TEXT)
INSERT INTO u VALUES ('Zoë')
INSERT INTO u VALUES ('ÉCOLE')
SELECT name FROM u WHERE name = 'ZOË' OR name = 'école'
